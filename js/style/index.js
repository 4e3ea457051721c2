import './index.css';
import './exploration.css';
